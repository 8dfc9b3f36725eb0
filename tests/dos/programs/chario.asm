; DOS's character functions on AUX and PRN: 05h prints "OK" and CR LF, 04h sends "AUX" on the
; serial line, 03h takes a byte from it and 02h shows it.
org 100h
  mov si, printed
.print:
  lodsb
  test al, al
  jz .printed
  mov dl, al
  mov ah, 05h
  int 21h
  jmp .print
.printed:
  mov si, sent
.send:
  lodsb
  test al, al
  jz .sent
  mov dl, al
  mov ah, 04h
  int 21h
  jmp .send
.sent:
  mov ah, 03h
  int 21h
  mov dl, al
  mov ah, 02h
  int 21h
  mov ax, 4C00h
  int 21h
printed db 'OK', 13, 10, 0
sent db 'AUX', 0
