; Hooks INT 1Ch, waits until the BIOS tick count has moved on by 5, puts the old vector back
; and ends with the number of times its handler ran.
org 100h
  mov ax, 351Ch
  int 21h
  mov [old], bx
  mov [old + 2], es
  mov ax, 251Ch
  mov dx, handler
  int 21h
  mov ax, 40h
  mov es, ax
  mov bx, [es:6Ch]
  add bx, 5
.wait:
  cmp [es:6Ch], bx
  jb .wait
  push ds
  lds dx, [old]
  mov ax, 251Ch
  int 21h
  pop ds
  mov al, [count]
  mov ah, 4Ch
  int 21h
handler:
  inc byte [cs:count]
  jmp far [cs:old]
old dd 0
count db 0
