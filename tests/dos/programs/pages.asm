; Text page 1 shown: a character written into page 1's memory (B900h) before 10h 05h AL=1 is
; on the screen afterwards; 0Fh gives BH=1, 40:62h is 1 and 40:4Eh 1000h. The program leaves
; page 1 shown. Prints the failed check and ends with its number.
org 100h
%macro expect 1                 ; the flags of a compare say equal, or fail
  mov byte [step], %1
  jne fail
%endmacro
  mov ax, 0B900h
  mov es, ax
  mov word [es:0], 1E50h        ; 'P' yellow on blue
  mov word [es:2], 1E31h        ; '1'
  mov ax, 0501h
  int 10h
  mov ah, 0Fh
  int 10h
  cmp bh, 1
  expect 1
  mov ax, 40h
  mov es, ax
  cmp byte [es:62h], 1
  expect 2
  cmp word [es:4Eh], 1000h
  expect 3
  mov ax, 4C00h
  int 21h
fail:
  mov ax, 3                     ; text again, so the message shows
  int 10h
  mov ah, 9
  mov dx, failed
  int 21h
  mov al, [step]
  aam
  add ax, '00'
  xchg al, ah
  mov [number], ax
  mov ah, 9
  mov dx, number
  int 21h
  mov ah, 4Ch
  mov al, [step]
  int 21h
failed db 'failed check $'
number db '00', 13, 10, '$'
step db 0
