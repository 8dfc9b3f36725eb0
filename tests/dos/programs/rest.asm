; Hooks INT 1Ch with a counter and rests for a second through 61h 16h (a note code that plays
; nothing, CX = 100 units of 10 ms). The return code is the number of times the handler ran
; meanwhile, or FFh when the BIOS tick count moved by a different number.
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
  mov word [cs:count], 0
  mov ah, 16h
  mov dl, 40h
  mov cx, 100
  int 61h
  mov cx, [cs:count]
  push ds
  lds dx, [old]
  mov ax, 251Ch
  int 21h
  pop ds
  ; The BIOS tick count moved with the calls of the handler (within one).
  mov ax, [es:6Ch]
  sub ax, bx
  sub ax, cx
  inc ax
  cmp ax, 2
  jbe .ok
  mov cl, 0FFh
.ok:
  mov al, cl
  mov ah, 4Ch
  int 21h
handler:
  inc word [cs:count]
  jmp far [cs:old]
old dd 0
count dw 0
