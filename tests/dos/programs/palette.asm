; The VGA's colours: a DAC colour written through ports 3C8h/3C9h reads back through 10h 1015h
; and one set with 10h 1010h through ports 3C7h/3C9h; a palette register set with 10h 1000h
; reads back with 1007h; 10h 1003h turns blinking (bit 5 of 40:65h) off and on. Leaves mode
; 13h with DAC colour 5 = (10, 20, 30). Prints the failed check and ends with its number.
org 100h
%macro expect 1                 ; the flags of a compare say equal, or fail
  mov byte [step], %1
  jne fail
%endmacro
  mov ax, 0013h
  int 10h
  mov dx, 3C8h
  mov al, 5
  out dx, al
  inc dx
  mov al, 10
  out dx, al
  mov al, 20
  out dx, al
  mov al, 30
  out dx, al
  mov ax, 1015h
  mov bx, 5
  int 10h
  cmp dh, 10
  expect 1
  cmp cx, 20 * 256 + 30
  expect 1
  mov ax, 1010h
  mov bx, 6
  mov dh, 1
  mov cx, 0203h
  int 10h
  mov dx, 3C7h
  mov al, 6
  out dx, al
  mov dx, 3C9h
  in al, dx
  cmp al, 1
  expect 2
  in al, dx
  cmp al, 2
  expect 2
  in al, dx
  cmp al, 3
  expect 2
  mov ax, 1000h
  mov bx, 3F01h
  int 10h
  mov ax, 1007h
  mov bl, 1
  int 10h
  cmp bh, 3Fh
  expect 3
  mov ax, 40h
  mov es, ax
  mov ax, 1003h
  xor bl, bl
  int 10h
  test byte [es:65h], 20h
  expect 4
  mov ax, 1003h
  mov bl, 1
  int 10h
  test byte [es:65h], 20h
  mov byte [step], 5
  jz fail
  mov ax, 4C00h
  int 21h
fail:
  mov ax, 3                     ; text again, so the message shows
  int 10h
  mov ah, 9
  mov dx, failed
  int 21h
  mov al, [step]
  aam
  add ax, '00'
  xchg al, ah
  mov [number], ax
  mov ah, 9
  mov dx, number
  int 21h
  mov ah, 4Ch
  mov al, [step]
  int 21h
failed db 'failed check $'
number db '00', 13, 10, '$'
step db 0
