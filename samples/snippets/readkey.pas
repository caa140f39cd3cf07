{ Read a key, extended keys included (a #0 first, then the scan code) }
program KeyCodes;

uses Crt;

var
  Ch: Char;
begin
  WriteLn('Press keys, Escape ends.');
  repeat
    Ch := ReadKey;
    if Ch = #0 then
      WriteLn('extended key, scan code ', Ord(ReadKey))
    else
      WriteLn('character ', Ord(Ch));
  until Ch = #27;
end.
