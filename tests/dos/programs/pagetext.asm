; BIOS text output to a text page not shown: 0Eh, 09h, 0Ah and 13h with BH naming page 1, 2
; or 3 write into that page's memory at its own cursor (02h/03h with BH), 08h reads it there,
; and a line feed on its last row scrolls that page; page 0, shown, keeps its '#' at the top
; left and its cursor. Writes the values it read and the failed check (or none) to RESULT.TXT
; and ends with the check's number.
org 100h
%include "check_value.inc"
%macro cursor 2                 ; the cursor of page %1 at row and column %2 (DH, DL)
  mov ah, 2
  mov bh, %1
  mov dx, %2
  int 10h
%endmacro
%macro teletype 2               ; character %2 to page %1
  mov ah, 0Eh
  mov al, %2
  mov bh, %1
  int 10h
%endmacro
%macro peek 1                   ; AL = the byte at B800:%1
  push es
  mov ax, 0B800h
  mov es, ax
  mov al, [es:%1]
  pop es
%endmacro
  mov ax, 0003h
  int 10h
  mov ax, 0B800h
  mov es, ax
  mov word [es:0], 0723h        ; '#' at the top left of page 0
  cursor 0, 0505h
  cursor 1, 0000h
  teletype 1, 'A'
  teletype 1, 'B'
  peek 1000h
  expect 1, 'A'
  peek 1002h
  expect 2, 'B'
  peek 0
  expect 3, '#'
  mov ah, 3
  mov bh, 1
  int 10h
  mov al, dl
  expect 4, 2
  mov ah, 3
  xor bh, bh
  int 10h
  mov al, dh
  expect 5, 5
  mov al, dl
  expect 6, 5
  ; 09h and 0Ah at page 2's cursor (row 1, column 3), 08h reading it back.
  cursor 2, 0103h
  mov ax, 0943h
  mov bx, 021Eh
  mov cx, 3
  int 10h
  mov ax, 0A44h
  mov bh, 2
  mov cx, 1
  int 10h
  peek 2000h + (80 + 5) * 2
  expect 7, 'C'
  peek 2000h + (80 + 5) * 2 + 1
  expect 8, 1Eh
  mov ah, 8
  mov bh, 2
  int 10h
  expect 9, 'D'
  mov al, ah
  expect 10, 1Eh
  ; 13h with the cursor moved, on page 3.
  mov ax, 1301h
  mov bx, 032Fh
  mov cx, 2
  mov dx, 0000h
  push es
  push ds
  pop es
  mov bp, text
  int 10h
  pop es
  peek 3000h
  expect 11, 'X'
  peek 3003h
  expect 12, 2Fh
  mov ah, 3
  mov bh, 3
  int 10h
  mov al, dl
  expect 13, 2
  ; A line feed on page 1's last row scrolls page 1: "AB" leaves its first row.
  cursor 1, 1800h
  teletype 1, 10
  peek 1000h
  expect 14, ' '
  mov ah, 3
  mov bh, 1
  int 10h
  mov al, dh
  expect 15, 24
  peek 0
  expect 16, '#'
  mov byte [step], 0
  jmp save
text db 'XY'

text_again:
  ret

%include "values.inc"
