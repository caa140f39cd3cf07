{ Swap two variables of any type through a byte buffer }
program SwapAny;

procedure Swap(var A, B; Size: Word);
var
  T: array[1..256] of Byte;
begin
  Move(A, T, Size);
  Move(B, A, Size);
  Move(T, B, Size);
end;

var
  X, Y: LongInt;
begin
  X := 1; Y := 2;
  Swap(X, Y, SizeOf(X));
  WriteLn(X, ' ', Y);
end.
