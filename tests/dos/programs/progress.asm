; A report streamed through DOS with a figure written beside it straight into video memory at
; the cursor, as progress displays do; ends with return code 0.
org 100h
  mov dx, label
  mov ah, 09h
  int 21h
  mov ah, 03h             ; the cursor: DH row, DL column
  xor bh, bh
  int 10h
  mov al, dh
  mov bl, 80
  mul bl
  xor dh, dh
  add ax, dx
  shl ax, 1
  mov di, ax
  mov ax, 0B800h
  mov es, ax
  mov si, figure
  mov cx, 4
copy:
  movsb
  inc di                  ; the attribute stays
  loop copy
  mov dx, done
  mov ah, 09h
  int 21h
  mov ax, 4C00h
  int 21h
label db 'Progress: $'
figure db '100%'
done db 13, 10, 'done', 13, 10, '$'
