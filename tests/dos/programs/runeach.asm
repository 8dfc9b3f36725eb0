; Runs each program named in its command tail (names apart by blanks) through EXEC, one after
; the other in the same machine, with an empty tail; ends with the first nonzero return code,
; 0 when all ended with 0, or 1 when an EXEC failed.
org 100h
  mov sp, stack_top
  mov ah, 4Ah
  mov bx, (stack_top - $$ + 100h + 15) / 16
  int 21h
  mov [block + 4], cs
  mov si, 81h
.next:
  lodsb
  cmp al, ' '
  je .next
  cmp al, 13
  je .all
  lea dx, [si - 1]          ; the name runs to the next blank or CR
.name:
  lodsb
  cmp al, ' '
  je .run
  cmp al, 13
  jne .name
.run:
  mov [si - 1], byte 0
  mov [ending], al
  push si
  mov ax, 4B00h
  mov bx, block
  int 21h
  pop si
  jc .failed
  mov ah, 4Dh
  int 21h
  or al, al
  jnz .end
  cmp byte [ending], 13
  jne .next
.all:
  xor al, al
.end:
  mov ah, 4Ch
  int 21h
.failed:
  mov ax, 4C01h
  int 21h
ending db 0
tail db 0, 13
block dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
  times 256 db 0
stack_top:
