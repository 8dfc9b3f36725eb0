; An MZ .EXE whose image is larger than 64 KiB: a far call reaches code 80 KiB into the image
; through a relocated segment, and the overlay data behind the load module is read back by the
; program from its own file, found through the path behind its environment. Ends with 3 when
; all went right, 1 when the far code was not reached as it should be, 2 when the overlay data
; was not read back.
bits 16
org 0
header:
  db 'MZ'
  dw (module_end - header) % 512
  dw (module_end - header + 511) / 512
  dw 2                         ; relocations
  dw (image - header) / 16
  dw 10h                       ; minimum extra paragraphs
  dw 10h                       ; maximum extra paragraphs
  dw (stack_seg - image) / 16  ; SS
  dw 200h                      ; SP
  dw 0, 0, 0                   ; checksum, IP, CS
  dw relocations - header
  dw 0
relocations:
  dw far_call + 3 - image, 0   ; the segment of the far call
  dw far_code.data + 1 - far_image, 1400h  ; mov ax, seg in the far code
  times 48 - ($ - header) db 0
image:
  mov bx, ds                   ; the PSP
far_call:
  call 1400h:0                 ; relocated: the far code's segment
  cmp ax, 'OK'
  jne .far_failed
  ; the program's own path behind the environment's variables
  mov es, [es:2Ch]
  xor di, di
.skip:
  cmp word [es:di], 0
  je .found
  inc di
  jmp .skip
.found:
  add di, 4                    ; the double NUL, then the count word
  push ds
  push es
  pop ds
  mov dx, di
  mov ax, 3D00h
  int 21h
  pop ds
  jc .data_failed
  mov bx, ax
  mov ax, 4200h
  mov cx, (module_end - header) >> 16
  mov dx, (module_end - header) & 0FFFFh
  int 21h
  push cs
  pop ds
  mov dx, buffer - image
  mov cx, 8
  mov ah, 3Fh
  int 21h
  jc .data_failed
  cmp ax, 7
  jne .data_failed
  cmp word [buffer - image], 'OV'
  jne .data_failed
  cmp word [buffer - image + 5], 'TA'
  jne .data_failed
  mov ax, 4C03h
  int 21h
.far_failed:
  mov ax, 4C01h
  int 21h
.data_failed:
  mov ax, 4C02h
  int 21h
buffer times 8 db 0
  times 14000h - ($ - image) db 0
far_image:
far_code:
  push ds
.data:
  mov ax, 1400h                ; relocated: this segment
  mov ds, ax
  mov dx, message - far_image
  mov ah, 09h
  int 21h
  pop ds
  mov ax, 'OK'
  retf
message db 'far code', 13, 10, '$'
  times 10h - (($ - image) % 16) db 0
stack_seg:
  times 200h db 0
module_end:
  db 'OVLDATA'
