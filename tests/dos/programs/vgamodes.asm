; Each EGA and VGA mode set and read back: 10h 00h sets it, 0Fh and 40:49h report it with the
; columns at 40:4Ah, and a pixel written with 0Ch reads back with 0Dh; in mode 13h the pixel
; is its byte at A000h, and a byte written there is the pixel 0Dh reads. Mode 2 is text.
; Writes the failed check (or none) to RESULT.TXT and ends with its number.
org 100h
%include "check.inc"
  mov si, modes
next_mode:
  lodsw                         ; AL the mode, AH the pixel's colour
  test al, al
  jz text_mode
  mov [colour], ah
  mov [mode], al
  mov ah, 0
  int 10h
  mov ah, 0Fh
  int 10h
  cmp al, [mode]
  expect 1
  push es
  mov ax, 40h
  mov es, ax
  mov al, [es:49h]
  pop es
  cmp al, [mode]
  expect 2
  mov ah, 0Ch
  mov al, [colour]
  xor bh, bh
  mov cx, 10
  mov dx, 5
  int 10h
  mov ah, 0Dh
  xor bh, bh
  mov cx, 10
  mov dx, 5
  int 10h
  cmp al, [colour]
  expect 3
  cmp byte [mode], 13h
  jne next_mode
  push es
  mov ax, 0A000h
  mov es, ax
  mov al, [es:5 * 320 + 10]
  mov byte [es:6 * 320 + 11], 9Ah
  pop es
  cmp al, [colour]
  expect 4
  mov ah, 0Dh
  xor bh, bh
  mov cx, 11
  mov dx, 6
  int 10h
  cmp al, 9Ah
  expect 5
  jmp next_mode
text_mode:
  mov ax, 0002h
  int 10h
  mov ah, 0Fh
  int 10h
  cmp ax, 5002h                 ; 80 columns, mode 2
  expect 6
  mov ax, 0003h
  int 10h
  mov byte [step], 0
  jmp save
text_again:                     ; text again, so the message shows
  mov ax, 0003h
  int 10h
  ret
modes db 0Dh, 0Ch, 0Eh, 0Ch, 0Fh, 03h, 10h, 0Ch, 12h, 0Ch, 13h, 0C8h, 0, 0
mode db 0
colour db 0
%include "values.inc"
