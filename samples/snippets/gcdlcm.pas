{ Greatest common divisor and least common multiple }
program GcdLcm;

function Gcd(A, B: LongInt): LongInt;
var
  T: LongInt;
begin
  while B <> 0 do
  begin
    T := A mod B;
    A := B;
    B := T;
  end;
  Gcd := A;
end;

function Lcm(A, B: LongInt): LongInt;
begin
  Lcm := A div Gcd(A, B) * B;
end;

begin
  WriteLn('gcd(1071, 462) = ', Gcd(1071, 462));
  WriteLn('lcm(21, 6) = ', Lcm(21, 6));
end.
