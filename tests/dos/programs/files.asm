; Files on a drive: create, write, seek, read back, attributes, rename, find first and next,
; delete, and directories. Each step that fails ends the program with its number.
org 100h
%macro check 1
  jnc %%ok
  mov ax, 4C00h | %1
  int 21h
%%ok:
%endmacro
  mov ah, 3Ch
  xor cx, cx
  mov dx, name1
  int 21h
  check 1
  mov [handle], ax
  mov bx, ax
  mov ah, 40h
  mov cx, 10
  mov dx, data
  int 21h
  check 2
  cmp ax, 10
  jne fail3
  mov ax, 4200h        ; seek to 4
  mov bx, [handle]
  xor cx, cx
  mov dx, 4
  int 21h
  check 4
  mov ah, 3Fh
  mov bx, [handle]
  mov cx, 20
  mov dx, buffer
  int 21h
  check 5
  cmp ax, 6
  jne fail6
  cmp byte [buffer], '4'
  jne fail6
  mov ah, 3Eh
  mov bx, [handle]
  int 21h
  check 7
  mov ax, 4301h        ; read-only
  mov cx, 1
  mov dx, name1
  int 21h
  check 8
  mov ax, 4300h
  mov dx, name1
  int 21h
  check 9
  test cl, 1
  jz fail10
  mov ax, 4301h
  xor cx, cx
  mov dx, name1
  int 21h
  check 11
  mov ah, 56h          ; rename
  mov dx, name1
  mov di, name2
  int 21h
  check 12
  mov ah, 3Ch          ; a second file
  xor cx, cx
  mov dx, name3
  int 21h
  check 13
  mov bx, ax
  mov ah, 3Eh
  int 21h
  mov ah, 4Eh          ; find *.TXT: two of them
  xor cx, cx
  mov dx, pattern
  int 21h
  check 14
  mov ah, 09h
  mov dx, 80h + 1Eh
  call print_asciz
  mov ah, 4Fh
  int 21h
  check 15
  call print_asciz
  mov ah, 4Fh
  int 21h
  jnc fail16
  cmp ax, 18
  jne fail16
  mov ah, 41h
  mov dx, name2
  int 21h
  check 17
  mov ah, 41h
  mov dx, name2
  int 21h
  jnc fail18
  cmp ax, 2
  jne fail18
  mov ah, 39h
  mov dx, dir
  int 21h
  check 19
  mov ah, 3Bh
  mov dx, dir
  int 21h
  check 20
  mov ah, 47h
  xor dl, dl
  mov si, buffer
  int 21h
  check 21
  mov dx, buffer
  call print_asciz
  mov ah, 3Bh
  mov dx, root
  int 21h
  mov ah, 3Ah
  mov dx, dir
  int 21h
  check 22
  mov ax, 4C00h
  int 21h
fail3: mov ax, 4C03h
  int 21h
fail6: mov ax, 4C06h
  int 21h
fail10: mov ax, 4C0Ah
  int 21h
fail16: mov ax, 4C10h
  int 21h
fail18: mov ax, 4C12h
  int 21h

print_asciz:            ; DS:DX, then CR LF
  push dx
  mov si, dx
.next:
  lodsb
  or al, al
  jz .done
  mov dl, al
  mov ah, 02h
  int 21h
  jmp .next
.done:
  mov dl, 0Dh
  int 21h
  mov dl, 0Ah
  int 21h
  pop dx
  ret

name1 db 'FIRST.TXT', 0
name2 db 'SECOND.TXT', 0
name3 db 'third.txt', 0
pattern db '*.TXT', 0
dir db 'SUB', 0
root db '\', 0
data db '0123456789'
handle dw 0
buffer times 64 db 0
