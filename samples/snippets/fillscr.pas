{ Fill the colour text screen directly through video memory }
program FillScreen;

type
  TCell = record
    Ch: Char;
    Attr: Byte;
  end;
  TScreen = array[1..25, 1..80] of TCell;

var
  Screen: TScreen absolute $B800:0000;
  Row, Col: Integer;
begin
  for Row := 1 to 25 do
    for Col := 1 to 80 do
    begin
      Screen[Row, Col].Ch := #177;
      Screen[Row, Col].Attr := $07;
    end;
end.
