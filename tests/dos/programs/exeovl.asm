; An overlay in MZ form: a far procedure that returns a relocated segment value in AX and a
; constant in DX.
bits 16
org 0
header:
  db 'MZ'
  dw (file_end - header) % 512
  dw (file_end - header + 511) / 512
  dw 1
  dw (image - header) / 16
  dw 0, 0FFFFh                 ; minimum, maximum
  dw 0, 100h                   ; SS, SP
  dw 0, 0, 0                   ; checksum, IP, CS
  dw relocations - header
  dw 0
relocations:
  dw 1, 0
  times 32 - ($ - header) db 0
image:
  mov ax, 12h
  mov dx, 0ABCh
  retf
file_end:
