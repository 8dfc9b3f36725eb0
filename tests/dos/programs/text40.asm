; The 40-column text modes: 10h 00h AL=0 and AL=1 give mode 0 and 1 with 40 columns (0Fh,
; 40:49h, 40:4Ah) and pages of 800h bytes (40:4Ch, 40:4Eh after 05h); teletype output wraps
; at column 40; a character written into B800h at row 2 is the one 08h reads at row 2,
; column 0, and one in page 1 (B880h) is read there once page 1 is shown. Ends in mode 1 with
; "40" at row 3. Writes the failed check (or none) to RESULT.TXT and ends with its number.
org 100h
%include "check.inc"
  mov ax, 40h
  mov es, ax
  mov ax, 0000h
  int 10h
  mov ah, 0Fh
  int 10h
  cmp ax, 2800h                 ; 40 columns, mode 0
  expect 1
  cmp bh, 0
  expect 2
  cmp byte [es:49h], 0
  expect 3
  cmp word [es:4Ah], 40
  expect 4
  cmp word [es:4Ch], 800h
  expect 5
  mov cx, 41                    ; 41 characters: the last one starts row 1
  mov ax, 0E2Eh
  xor bx, bx
.dots:
  int 10h
  loop .dots
  mov ah, 3
  xor bh, bh
  int 10h
  cmp dx, 0101h
  expect 6
  push es
  mov ax, 0B800h
  mov es, ax
  mov word [es:2 * 80], 1757h   ; 'W' at row 2, column 0 of 40
  pop es
  mov ah, 2
  xor bh, bh
  mov dx, 0200h
  int 10h
  mov ah, 8
  int 10h
  cmp ax, 1757h
  expect 7
  mov ax, 0001h
  int 10h
  mov ah, 0Fh
  int 10h
  cmp ax, 2801h                 ; 40 columns, mode 1
  expect 8
  cmp byte [es:65h], 28h        ; the CRT mode control of mode 1
  expect 9
  push es
  mov ax, 0B880h
  mov es, ax
  mov word [es:0], 1E50h        ; 'P' in page 1
  pop es
  mov ax, 0501h
  int 10h
  cmp word [es:4Eh], 800h
  expect 10
  mov ah, 8
  mov bh, 1
  int 10h
  cmp ax, 1E50h
  expect 11
  mov ax, 0500h
  int 10h
  mov ah, 2
  xor bh, bh
  mov dx, 0300h
  int 10h
  mov ah, 9
  mov dx, forty
  int 21h
  mov byte [step], 0
  jmp save
fail:
  mov ax, 3                     ; 80-column text, so the message shows
  int 10h
  mov ah, 9
  mov dx, failed
  int 21h
save:
  mov al, [step]
  aam
  add ax, '00'
  xchg al, ah
  mov [number], ax
  mov ah, 9
  mov dx, number
  int 21h
  mov ah, 3Ch
  xor cx, cx
  mov dx, result_name
  int 21h
  jc .end
  mov bx, ax
  mov ah, 40h
  mov cx, result_end - result
  mov dx, result
  int 21h
  mov ah, 3Eh
  int 21h
.end:
  mov ah, 4Ch
  mov al, [step]
  int 21h
forty db '40$'
failed db 'failed $'
result db 'check '
number db '00', 13, 10, '$'
result_end equ $ - 1
result_name db 'RESULT.TXT', 0
step db 0
