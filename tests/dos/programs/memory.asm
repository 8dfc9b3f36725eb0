; DOS memory: shrink the program's block, allocate, fail a too large request with error 8
; and the largest block in BX, free, and fail freeing a bad block with error 9.
org 100h
  mov ah, 4Ah
  mov bx, 1000h
  int 21h
  jc fail1
  mov ah, 48h
  mov bx, 100h
  int 21h
  jc fail2
  mov es, ax
  mov byte [es:0], 55h
  mov ah, 48h
  mov bx, 0FFFFh
  int 21h
  jnc fail3
  cmp ax, 8
  jne fail3
  cmp bx, 100h
  jb fail3
  mov ah, 48h          ; the largest block fits
  int 21h
  jc fail4
  mov ah, 49h
  int 21h              ; frees what ES still names (the first block)
  jc fail5
  mov ax, cs
  inc ax
  mov es, ax
  mov ah, 49h
  int 21h
  jnc fail6
  cmp ax, 9
  jne fail6
  mov ax, 4C00h
  int 21h
fail1: mov ax, 4C01h
  int 21h
fail2: mov ax, 4C02h
  int 21h
fail3: mov ax, 4C03h
  int 21h
fail4: mov ax, 4C04h
  int 21h
fail5: mov ax, 4C05h
  int 21h
fail6: mov ax, 4C06h
  int 21h
