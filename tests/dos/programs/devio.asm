; A DOS device by its name (the command tail): opens it (3D02h), writes "HELLO" and LF, reads
; up to 8 bytes and shows what came. Ends with 0, or with 20h (the open), 40h (the write) or
; 60h (the read) plus the DOS error.
org 100h
  mov si, 81h
.blank:
  lodsb
  cmp al, ' '
  je .blank
  lea dx, [si - 1]
.name:
  cmp al, 0Dh
  je .named
  lodsb
  jmp .name
.named:
  mov byte [si - 1], 0
  mov ax, 3D02h
  int 21h
  mov cl, 20h
  jc .failed
  mov bx, ax
  mov ah, 40h
  mov cx, 6
  mov dx, hello
  int 21h
  mov cl, 40h
  jc .failed
  mov ah, 3Fh
  mov cx, 8
  mov dx, buffer
  int 21h
  mov cl, 60h
  jc .failed
  mov cx, ax
  mov ah, 40h
  mov bx, 1
  int 21h
  mov ax, 4C00h
  int 21h
.failed:
  or al, cl
  mov ah, 4Ch
  int 21h
hello db 'HELLO', 10
buffer:
