; INT 10h and direct video memory: writes 'A' at row 0 by teletype, scrolls rows 0-1 up by
; one (row 1 moves to row 0), writes 'D' with attribute 1Eh straight into B800:00A0 (row 1),
; reads the cell back through INT 10h 08h and ends with its character; sets pixel (3, 2) in
; mode 4 and ends with the pixel's colour in AH... as the return code (colour + char).
org 100h
  mov ah, 02h           ; cursor to row 1, column 0
  xor bh, bh
  mov dx, 0100h
  int 10h
  mov ax, 0E42h         ; 'B' on row 1 by teletype
  int 10h
  mov ax, 0601h         ; rows 0-1 up by one: 'B' lands on row 0
  mov bh, 07h
  xor cx, cx
  mov dx, 014Fh
  int 10h
  mov ax, 0B800h
  mov es, ax
  mov word [es:00A0h], 1E44h   ; 'D' at row 1, column 0
  mov ah, 02h
  xor bh, bh
  mov dx, 0100h
  int 10h
  mov ah, 08h
  int 10h
  cmp ax, 1E44h
  jne bad
  mov ax, 0004h         ; mode 4, a pixel
  int 10h
  mov ax, 0C03h
  mov cx, 3
  mov dx, 2
  int 10h
  mov ah, 0Dh
  int 10h
  mov ah, 4Ch
  int 21h
bad:
  mov ax, 4CFFh
  int 21h
