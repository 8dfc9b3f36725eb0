; Writes over all memory but its own 64 KiB: the vector table, the BIOS data, DOS's data and
; memory control blocks, video memory, the ROM and the wrap above 1 MiB; then runs for ever.
org 100h
  cld
  mov bx,cs
  xor dx,dx             ; segment being written
next:
  cmp dx,bx
  je skip
  mov es,dx
  xor di,di
  mov cx,8000h
  mov ax,0A55Ah
  rep stosw
skip:
  add dx,1000h
  jnc next
  mov ax,0FFFFh         ; FFFF:0010 and on is the wrap to the bottom
  mov es,ax
  mov di,10h
  mov cx,7FF8h
  mov ax,0A55Ah
  rep stosw
again:
  jmp again
