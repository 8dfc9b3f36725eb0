; Sounds 1000 Hz through the timer's channel 2 and port 61h, then silence.
org 100h
  mov al, 0B6h
  out 43h, al
  mov ax, 1193
  out 42h, al
  mov al, ah
  out 42h, al
  in al, 61h
  or al, 3
  out 61h, al
  and al, 0FCh
  out 61h, al
  mov ax, 4C00h
  int 21h
