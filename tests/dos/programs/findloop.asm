; Searches the directory BIG for all its files, again and again, and never reads a key: only
; three Ctrl-C in a second end it.
org 100h
.again:
  mov ah, 4Eh
  xor cx, cx
  mov dx, pattern
  int 21h
  jc .again
.next:
  mov ah, 4Fh
  int 21h
  jnc .next
  jmp .again
pattern db 'BIG\*.*', 0
