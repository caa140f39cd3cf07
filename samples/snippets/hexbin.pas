{ A number as hexadecimal and binary text }
program HexBin;

function HexStr(Value: LongInt; Digits: Byte): string;
const
  HexDigits: array[0..15] of Char = '0123456789ABCDEF';
var
  S: string;
begin
  S := '';
  while Digits > 0 do
  begin
    S := HexDigits[Value and $F] + S;
    Value := Value shr 4;
    Dec(Digits);
  end;
  HexStr := S;
end;

function BinStr(Value: Word): string;
var
  S: string;
  I: Integer;
begin
  S := '';
  for I := 15 downto 0 do
    if Value and (1 shl I) <> 0 then S := S + '1' else S := S + '0';
  BinStr := S;
end;

begin
  WriteLn('$', HexStr(48879, 4), ' = ', BinStr(48879));
end.
