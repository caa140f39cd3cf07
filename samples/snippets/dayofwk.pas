{ Day of the week of a date (Zeller's congruence, Gregorian calendar) }
program DayOfWeek;

const
  DayNames: array[0..6] of string[9] =
    ('Saturday', 'Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday');

function Weekday(Day, Month, Year: Integer): Integer;
var
  K, J: Integer;
begin
  if Month < 3 then
  begin
    Inc(Month, 12);
    Dec(Year);
  end;
  K := Year mod 100;
  J := Year div 100;
  Weekday := (Day + (13 * (Month + 1)) div 5 + K + K div 4 + J div 4 + 5 * J) mod 7;
end;

begin
  WriteLn('30 August 1997 was a ', DayNames[Weekday(30, 8, 1997)]);
end.
