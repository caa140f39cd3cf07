{ Pad a string with blanks on the right or the left }
program PadDemo;

function PadRight(S: string; Width: Byte): string;
begin
  while Length(S) < Width do S := S + ' ';
  PadRight := S;
end;

function PadLeft(S: string; Width: Byte): string;
begin
  while Length(S) < Width do S := ' ' + S;
  PadLeft := S;
end;

begin
  WriteLn('[', PadRight('left', 10), '][', PadLeft('right', 10), ']');
end.
