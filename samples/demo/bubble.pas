{ Bubble sort of an integer array (slow; replaced by the Shell sort) }
program BubbleSort;

const
  Max = 8;
type
  TList = array[1..Max] of Integer;
const
  Data: TList = (5, 3, 8, 1, 9, 2, 7, 4);

var
  A: TList;
  I, J, T: Integer;
begin
  A := Data;
  for I := 1 to Max - 1 do
    for J := 1 to Max - I do
      if A[J] > A[J + 1] then
      begin
        T := A[J]; A[J] := A[J + 1]; A[J + 1] := T;
      end;
  for I := 1 to Max do Write(A[I], ' ');
  WriteLn;
end.
