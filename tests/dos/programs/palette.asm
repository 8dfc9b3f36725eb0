; The VGA's colours: a DAC colour written through ports 3C8h/3C9h reads back through 10h 1015h
; and one set with 10h 1010h through ports 3C7h/3C9h; a palette register set with 10h 1000h
; reads back with 1007h; 10h 1003h turns blinking (bit 5 of 40:65h) off and on. Leaves mode
; 13h with DAC colour 5 = (10, 20, 30). Writes the failed check (or none) to RESULT.TXT and
; ends with its number.
org 100h
%include "check.inc"
  mov ax, 0013h
  int 10h
  mov dx, 3C8h
  mov al, 5
  out dx, al
  inc dx
  mov al, 10
  out dx, al
  mov al, 20
  out dx, al
  mov al, 30
  out dx, al
  mov ax, 1015h
  mov bx, 5
  int 10h
  cmp dh, 10
  expect 1
  cmp cx, 20 * 256 + 30
  expect 1
  mov ax, 1010h
  mov bx, 6
  mov dh, 1
  mov cx, 0203h
  int 10h
  mov dx, 3C7h
  mov al, 6
  out dx, al
  mov dx, 3C9h
  in al, dx
  cmp al, 1
  expect 2
  in al, dx
  cmp al, 2
  expect 2
  in al, dx
  cmp al, 3
  expect 2
  mov ax, 1000h
  mov bx, 3F01h
  int 10h
  mov ax, 1007h
  mov bl, 1
  int 10h
  cmp bh, 3Fh
  expect 3
  mov ax, 40h
  mov es, ax
  mov ax, 1003h
  xor bl, bl
  int 10h
  test byte [es:65h], 20h
  expect 4
  mov ax, 1003h
  mov bl, 1
  int 10h
  test byte [es:65h], 20h
  mov byte [step], 5
  jz fail
  mov byte [step], 0
  jmp save
text_again:                     ; text again, so the message shows
  mov ax, 0003h
  int 10h
  ret
%include "values.inc"
