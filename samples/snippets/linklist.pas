{ A singly linked list of integers: push, reverse, print, free }
program LinkedList;

type
  PNode = ^TNode;
  TNode = record
    Value: Integer;
    Next: PNode;
  end;

procedure Push(var Head: PNode; V: Integer);
var
  N: PNode;
begin
  New(N);
  N^.Value := V;
  N^.Next := Head;
  Head := N;
end;

procedure Reverse(var Head: PNode);
var
  Prev, Cur, Next: PNode;
begin
  Prev := nil;
  Cur := Head;
  while Cur <> nil do
  begin
    Next := Cur^.Next;
    Cur^.Next := Prev;
    Prev := Cur;
    Cur := Next;
  end;
  Head := Prev;
end;

var
  Head, P: PNode;
  I: Integer;
begin
  Head := nil;
  for I := 1 to 5 do Push(Head, I * I);
  Reverse(Head);
  P := Head;
  while P <> nil do
  begin
    Write(P^.Value, ' ');
    P := P^.Next;
  end;
  WriteLn;
  while Head <> nil do
  begin
    P := Head^.Next;
    Dispose(Head);
    Head := P;
  end;
end.
