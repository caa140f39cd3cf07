{ Leap years and the number of days in a month }
program LeapYear;

function IsLeap(Year: Word): Boolean;
begin
  IsLeap := (Year mod 4 = 0) and ((Year mod 100 <> 0) or (Year mod 400 = 0));
end;

function DaysInMonth(Month, Year: Word): Word;
const
  Days: array[1..12] of Byte = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31);
begin
  if (Month = 2) and IsLeap(Year) then
    DaysInMonth := 29
  else
    DaysInMonth := Days[Month];
end;

begin
  WriteLn('February 1996 has ', DaysInMonth(2, 1996), ' days');
  WriteLn('February 1997 has ', DaysInMonth(2, 1997), ' days');
  WriteLn('2000 is a leap year: ', IsLeap(2000));
end.
