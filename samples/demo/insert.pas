{ Insertion sort of characters in a string }
program InsertSort;

var
  S: string;
  I, J: Integer;
  C: Char;
begin
  S := 'SNIPPETS';
  for I := 2 to Length(S) do
  begin
    C := S[I];
    J := I - 1;
    while (J > 0) and (S[J] > C) do
    begin
      S[J + 1] := S[J];
      Dec(J);
    end;
    S[J + 1] := C;
  end;
  WriteLn(S);
end.
