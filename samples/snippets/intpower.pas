{ Integer power by repeated squaring }
program IntPower;

function Power(Base: LongInt; Exp: Word): LongInt;
var
  R: LongInt;
begin
  R := 1;
  while Exp > 0 do
  begin
    if Odd(Exp) then R := R * Base;
    Base := Base * Base;
    Exp := Exp shr 1;
  end;
  Power := R;
end;

begin
  WriteLn('3^13 = ', Power(3, 13));
  WriteLn('2^30 = ', Power(2, 30));
end.
