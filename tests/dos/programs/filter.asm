; A filter: reads standard input (handle 0) to its end, 128 bytes at a time, and writes what it
; read to standard output with the ASCII letters in upper case. The return code is 40 plus the
; number of reads that gave bytes.
org 100h
  mov bp, 40
read:
  mov ah, 3Fh
  xor bx, bx
  mov cx, 128
  mov dx, buffer
  int 21h
  jc fail
  test ax, ax
  jz done
  inc bp
  mov cx, ax
  mov di, ax
  mov si, buffer
upper:
  mov al, [si]
  cmp al, 'a'
  jb next
  cmp al, 'z'
  ja next
  sub al, 20h
  mov [si], al
next:
  inc si
  loop upper
  mov ah, 40h
  mov bx, 1
  mov cx, di
  mov dx, buffer
  int 21h
  jmp read
done:
  mov ax, bp
  mov ah, 4Ch
  int 21h
fail:
  mov ax, 4CFFh
  int 21h
buffer:
