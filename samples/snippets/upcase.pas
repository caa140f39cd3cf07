{ Upper and lower case of a whole string, ASCII letters only }
program CaseDemo;

function UpperStr(S: string): string;
var
  I: Byte;
begin
  for I := 1 to Length(S) do
    S[I] := UpCase(S[I]);
  UpperStr := S;
end;

function LowerStr(S: string): string;
var
  I: Byte;
begin
  for I := 1 to Length(S) do
    if S[I] in ['A'..'Z'] then
      S[I] := Chr(Ord(S[I]) + 32);
  LowerStr := S;
end;

begin
  WriteLn(UpperStr('Turbo Pascal 7.0'));
  WriteLn(LowerStr('TURBO PASCAL 7.0'));
end.
