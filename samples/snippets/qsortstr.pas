{ Quicksort of strings, recursive, middle element as pivot }
program QuickSortStrings;

const
  Count = 6;
type
  TNames = array[1..Count] of string[20];
const
  Names: TNames = ('Pascal', 'Wirth', 'Borland', 'Delphi', 'Kelp', 'Turbo');

procedure QuickSort(var A: TNames; Lo, Hi: Integer);
var
  I, J: Integer;
  Pivot, T: string[20];
begin
  I := Lo;
  J := Hi;
  Pivot := A[(Lo + Hi) div 2];
  repeat
    while A[I] < Pivot do Inc(I);
    while A[J] > Pivot do Dec(J);
    if I <= J then
    begin
      T := A[I]; A[I] := A[J]; A[J] := T;
      Inc(I);
      Dec(J);
    end;
  until I > J;
  if Lo < J then QuickSort(A, Lo, J);
  if I < Hi then QuickSort(A, I, Hi);
end;

var
  N: TNames;
  I: Integer;
begin
  N := Names;
  QuickSort(N, 1, Count);
  for I := 1 to Count do WriteLn(N[I]);
end.
