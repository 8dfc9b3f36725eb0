; Waits for a key through INT 16h 00h after a prompt; the return code is the key's character.
org 100h
  mov dx, prompt
  mov ah, 09h
  int 21h
  xor ah, ah
  int 16h
  mov ah, 4Ch
  int 21h
prompt db 'press a key', 13, 10, '$'
