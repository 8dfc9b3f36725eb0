; An MZ .EXE written out by hand: the code at paragraph 0 of the image, the data at paragraph
; 2, a stack behind them. Two relocations fix up a segment operand and the segment of a far
; pointer; the program prints through the pointer and ends with the distance from its code
; segment to the data segment it was given (2).
bits 16
org 0
header:
  db 'MZ'
  dw (file_end - header) % 512 ; bytes in the last page
  dw (file_end - header + 511) / 512 ; pages
  dw 2                         ; relocations
  dw (image - header) / 16     ; header paragraphs
  dw 20h                       ; minimum extra paragraphs
  dw 0FFFFh                    ; maximum extra paragraphs
  dw 4                         ; SS, relative to the image
  dw 100h                      ; SP
  dw 0                         ; checksum
  dw 0                         ; IP
  dw 0                         ; CS, relative to the image
  dw relocations - header      ; the relocation table
  dw 0                         ; overlay number
relocations:
  dw 1, 0                      ; mov ax, 2 at image offset 1
  dw 22h, 0                    ; the far pointer's segment word
  times 48 - ($ - header) db 0
image:
  mov ax, 2
  mov ds, ax
  lds dx, [0]
  mov ah, 09h
  int 21h
  mov ax, ds
  mov bx, cs
  sub ax, bx
  mov ah, 4Ch
  int 21h
  times 20h - ($ - image) db 0
data:
  dw message - data, 2
message db 'relocated', 13, 10, '$'
  times 40h - ($ - image) db 0
file_end:
