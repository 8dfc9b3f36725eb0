; Text page 1 shown: a character written into page 1's memory (B900h) before 10h 05h AL=1 is
; on the screen afterwards; 0Fh gives BH=1, 40:62h is 1 and 40:4Eh 1000h. The program leaves
; page 1 shown. Writes the failed check (or none) to RESULT.TXT and ends with its number.
org 100h
%include "check.inc"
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
  mov byte [step], 0
  jmp save
text_again:                     ; text again, so the message shows
  mov ax, 0003h
  int 10h
  ret
%include "values.inc"
