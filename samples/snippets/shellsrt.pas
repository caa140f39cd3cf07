{ Shell sort of an integer array }
program ShellSortDemo;

const
  Max = 10;
type
  TList = array[1..Max] of Integer;
const
  Data: TList = (42, 7, 19, 3, 88, 21, 5, 64, 12, 30);

procedure ShellSort(var A: TList; N: Integer);
var
  Gap, I, J, T: Integer;
begin
  Gap := N div 2;
  while Gap > 0 do
  begin
    for I := Gap + 1 to N do
    begin
      T := A[I];
      J := I;
      while (J > Gap) and (A[J - Gap] > T) do
      begin
        A[J] := A[J - Gap];
        Dec(J, Gap);
      end;
      A[J] := T;
    end;
    Gap := Gap div 2;
  end;
end;

var
  L: TList;
  I: Integer;
begin
  L := Data;
  ShellSort(L, Max);
  for I := 1 to Max do Write(L[I], ' ');
  WriteLn;
end.
