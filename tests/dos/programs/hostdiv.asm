; The divisions the x86 core would carry out on the host with a quotient that does not fit:
; AAM 0, and IDIV of the most negative dividend in 16 and 32 bits. Each must be a divide error
; for the program's own INT 0 handler, which counts it and goes on after the instruction. The
; return code is the count (3).
org 100h
cpu 386
  mov ax, 2500h
  mov dx, handler
  int 21h
  mov word [next], after_aam
  mov ax, 12h
  aam 0
after_aam:
  mov word [next], after_idiv16
  mov dx, 8000h
  xor ax, ax
  mov cx, -1
  idiv cx
after_idiv16:
  mov word [next], after_idiv32
  mov edx, 80000000h
  xor eax, eax
  mov ecx, 2
  idiv ecx
after_idiv32:
  mov al, [count]
  mov ah, 4Ch
  int 21h
handler:
  inc byte [count]
  add sp, 6            ; the return address is the instruction itself: go on after it instead
  sti
  jmp [next]
count db 0
next dw 0
