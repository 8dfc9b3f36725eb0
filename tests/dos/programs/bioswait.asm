; The BIOS's waits: INT 14h sends a byte on COM1 (DTR and RTS on, then it waits for DSR, CTS
; and an empty THR), INT 17h prints one on LPT1 (it waits while busy), each time-out made one
; second (40:7Ch, 40:78h). Writes AH of each in hexadecimal: the peers keep DSR off and the
; printer busy, so both time out.
org 100h
  mov ax, 40h
  mov es, ax
  mov byte [es:7Ch], 1
  mov byte [es:78h], 1
  mov di, 100h                  ; first the peers' lines: DSR off, the printer busy
.peers:
  mov dx, 3FEh
  in al, dx
  mov ah, al
  mov dx, 379h
  in al, dx
  test ah, 20h
  jnz .again
  test al, 80h
  jz .ready
.again:
  loop .peers
  dec di
  jnz .peers
.ready:
  mov ax, 0100h + 'x'
  xor dx, dx
  int 14h
  mov al, ah
  call hex
  mov ax, 0000h + 'y'
  xor dx, dx
  int 17h
  mov al, ah
  call hex
  mov ax, 4C00h
  int 21h
%include "hex_byte.inc"
