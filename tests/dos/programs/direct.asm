; Direct video memory: 'O' 'K' in attribute 4Fh at row 2, column 10, written into B800h;
; a cell INT 10h wrote (row 3, column 0) read straight from video memory gives the return code.
org 100h
  mov ax, 0B800h
  mov es, ax
  mov word [es:2 * (2 * 80 + 10)], 4F4Fh
  mov word [es:2 * (2 * 80 + 11)], 4F4Bh
  mov ah, 02h
  xor bh, bh
  mov dx, 0300h
  int 10h
  mov ax, 0957h          ; 'W', attribute 17h, once
  mov bx, 0017h
  mov cx, 1
  int 10h
  mov al, [es:2 * (3 * 80)]
  mov ah, 4Ch
  int 21h
