; FCB files: create with 16-byte records, three sequential writes, close, open, size in records,
; a random read, a random block read that meets the end of the file, rename, search and delete.
; A failing step ends the program with its number.
org 100h
%macro step 2              ; function, step number: AL must be 0
  mov ah, %1
  mov dx, fcb
  int 21h
  or al, al
  jz %%ok
  mov ax, 4C00h | %2
  int 21h
%%ok:
%endmacro
  mov ah, 1Ah
  mov dx, record
  int 21h
  step 16h, 1
  mov word [fcb + 0Eh], 16
  mov cx, 3
.write:
  push cx
  step 15h, 2
  inc byte [record]
  pop cx
  loop .write
  step 10h, 3
  step 0Fh, 4
  cmp word [fcb + 10h], 48       ; the file size
  jne fail5
  mov word [fcb + 0Eh], 16
  step 23h, 6
  cmp word [fcb + 21h], 3        ; three records
  jne fail7
  mov word [fcb + 21h], 1
  step 21h, 8
  cmp byte [record], 'B'
  jne fail9
  mov word [fcb + 21h], 0
  mov ah, 27h
  mov cx, 5
  mov dx, fcb
  int 21h
  cmp al, 1                      ; the end of the file after three records
  jne fail10
  cmp cx, 3
  jne fail10
  step 10h, 11
  mov si, new_name               ; the new name at 11h (the open FCB's fields lay there)
  mov di, fcb + 11h
  mov cx, 11
  rep movsb
  step 17h, 12                   ; REC.DAT -> NEW.DAT
  mov si, search_name
  mov di, fcb + 1
  mov cx, 11
  rep movsb
  step 11h, 13
  step 13h, 14
  mov ah, 11h
  mov dx, fcb
  int 21h
  cmp al, 0FFh
  jne fail15
  mov ax, 4C00h
  int 21h
fail5: mov ax, 4C05h
  int 21h
fail7: mov ax, 4C07h
  int 21h
fail9: mov ax, 4C09h
  int 21h
fail10: mov ax, 4C0Ah
  int 21h
fail15: mov ax, 4C0Fh
  int 21h
fcb:
  db 0, 'REC     DAT'
  times 37 - ($ - fcb) db 0
new_name db 'NEW     DAT'
search_name db '????????DAT'
record db 'A', '123456789abcdef'
  times 128 db 0
