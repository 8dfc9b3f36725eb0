; The screen image services end to end: mode 6 and a drawing (a frame round the 240 x 64 area
; and a diagonal), then INT 62h: save A.IMG, invert, save B.IMG, a mode set that clears the
; screen, load A.IMG, save C.IMG. DX must point at the NUL behind the name after each load and
; save and be unchanged after the invert, and the mode must still be 6. Ends with return code 0,
; or the number of the first check that failed.
org 100h
  mov ax, 0006h
  int 10h
  xor cx, cx            ; the frame's top and bottom rows
rows:
  mov ax, 0C01h
  xor bh, bh
  xor dx, dx
  int 10h
  mov ax, 0C01h
  mov dx, 63
  int 10h
  inc cx
  cmp cx, 240
  jb rows
  xor dx, dx            ; its left and right columns, and the diagonal x = 3y
columns:
  mov ax, 0C01h
  xor bh, bh
  xor cx, cx
  int 10h
  mov ax, 0C01h
  mov cx, 239
  int 10h
  mov ax, dx
  mov bl, 3
  mul bl
  mov cx, ax
  mov ax, 0C01h
  xor bh, bh
  int 10h
  inc dx
  cmp dx, 64
  jb columns

  mov dx, name_a        ; 1: save A.IMG
  mov ah, 02h
  int 62h
  mov al, 1
  cmp dx, name_a + 5
  jne done
  mov dx, 1234h         ; 2: invert, DX unchanged
  mov ah, 03h
  int 62h
  mov al, 2
  cmp dx, 1234h
  jne done
  mov dx, name_b        ; 3: save B.IMG
  mov ah, 02h
  int 62h
  mov al, 3
  cmp dx, name_b + 5
  jne done
  mov ax, 0006h         ; the screen cleared
  int 10h
  mov dx, name_a        ; 4: load A.IMG
  mov ah, 01h
  int 62h
  mov al, 4
  cmp dx, name_a + 5
  jne done
  mov dx, name_c        ; 5: save C.IMG
  mov ah, 02h
  int 62h
  mov al, 5
  cmp dx, name_c + 5
  jne done
  mov ah, 0Fh           ; 6: still mode 6
  int 10h
  cmp al, 6
  mov al, 6
  jne done
  xor al, al
done:
  mov ah, 4Ch
  int 21h

name_a db "A.IMG", 0
name_b db "B.IMG", 0
name_c db "C.IMG", 0
