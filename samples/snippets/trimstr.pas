{ Trim leading and trailing blanks from a string }
program TrimDemo;

function TrimLeft(S: string): string;
begin
  while (Length(S) > 0) and (S[1] <= ' ') do
    Delete(S, 1, 1);
  TrimLeft := S;
end;

function TrimRight(S: string): string;
begin
  while (Length(S) > 0) and (S[Length(S)] <= ' ') do
    Dec(S[0]);
  TrimRight := S;
end;

function Trim(const S: string): string;
begin
  Trim := TrimLeft(TrimRight(S));
end;

begin
  WriteLn('[', Trim('   KELP snippets   '), ']');
end.
