; Writes what the BIOS lists: the INT 11h word, the serial ports' bases at 40:00h and the
; parallel ports' at 40:08h, all in hexadecimal on one line, then the status of each LPT
; base (FF for a port that is not there).
org 100h
  int 11h
  call hex
  mov ax, 40h
  mov es, ax
  xor si, si
.bases:
  mov ax, [es:si]
  call hex
  add si, 2
  cmp si, 0Eh
  jb .bases
  mov si, lpt_bases
.status:
  lodsw
  or ax, ax
  jz .done
  mov dx, ax
  inc dx
  in al, dx
  xor ah, ah
  call hex
  jmp .status
.done:
  mov ax, 4C00h
  int 21h
; AX as four hexadecimal digits and a blank.
hex:
  mov cx, 4
.digit:
  rol ax, 4
  push ax
  and al, 0Fh
  add al, '0'
  cmp al, '9'
  jbe .out
  add al, 7
.out:
  mov dl, al
  mov ah, 02h
  int 21h
  pop ax
  loop .digit
  mov dl, ' '
  mov ah, 02h
  int 21h
  ret
lpt_bases dw 378h, 278h, 3BCh, 0
