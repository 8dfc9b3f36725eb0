; Divisions whose quotient does not fit, as a divide error on the processor: AAM 0, IDIV of
; DX:AX = 80000000h, and IDIV of EDX:EAX = 8000000000000000h. A handler of INT 0 counts them
; and steps over each; ends with the count (3).
org 100h
  mov ax, 2500h
  mov dx, handler
  int 21h
  mov ax, 1234h
  aam 0
  mov dx, 8000h
  xor ax, ax
  mov bx, 0FFFFh
  idiv bx
  mov edx, 80000000h
  xor eax, eax
  mov ebx, 0FFFFFFFFh
  idiv ebx
  mov ah, 4Ch
  mov al, [count]
  int 21h
handler:                       ; the return address is the division; step over it
  push bp
  mov bp, sp
  push si
  push ds
  lds si, [bp + 2]
  cmp byte [si], 66h           ; operand size prefix
  jne .short
  inc word [bp + 2]
  inc si
.short:
  add word [bp + 2], 2
  pop ds
  pop si
  pop bp
  inc byte [cs:count]
  iret
count db 0
