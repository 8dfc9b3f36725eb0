; Mode 4 video memory as the pixel plane: direct writes to both CGA banks set pixels, a pixel
; set through INT 10h shows in memory; the return code is that memory byte.
org 100h
  mov ax, 0004h
  int 10h
  mov ax, 0B800h
  mov es, ax
  mov byte [es:0000h], 0C0h     ; pixel (0, 0) = 3
  mov byte [es:2000h], 040h     ; pixel (0, 1) = 1
  mov ax, 0C02h                 ; pixel (5, 0) = 2 through the BIOS
  mov cx, 5
  xor dx, dx
  int 10h
  mov al, [es:0001h]
  mov ah, 4Ch
  int 21h
