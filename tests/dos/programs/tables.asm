; DOS's tables as runtimes and utilities find them: the MCB chain from the list of lists (52h),
; the country information (38h, 65h) and its case-map routine, the CP/M-style call at PSP:05h
; a larger handle count (67h), the InDOS flag (34h) and the canonical form of a path (60h). Ends with 0 when all is as DOS has it, else the number of the
; first check that failed.
org 100h
  mov bx,1000h          ; as a runtime does: give back what the program does not need
  mov ah,4Ah
  int 21h
  mov byte [check],1
  mov ah,52h
  int 21h
  jc fail
  mov ax,[es:bx-2]      ; the first MCB
  mov cx,64
walk:
  mov es,ax
  mov bx,cs
  cmp [es:1],bx         ; the blocks the program owns: its environment and itself
  jne .next
  inc ax
  cmp ax,[cs:2Ch]
  jne .own
  or byte [seen],1
.own:
  cmp ax,bx
  jne .back
  or byte [seen],2
.back:
  dec ax
.next:
  add ax,[es:3]
  inc ax
  cmp byte [es:0],'Z'
  je last
  cmp byte [es:0],'M'
  jne fail
  loop walk
  jmp fail
last:
  cmp ax,0A000h
  jne fail
  mov byte [check],2
  cmp byte [seen],3
  jne fail

  mov byte [check],3
  push ds
  pop es
  mov ax,6501h
  mov bx,0FFFFh
  mov dx,0FFFFh
  mov cx,41
  mov di,buffer
  int 21h
  jc fail
  cmp cx,41
  jne fail
  cmp byte [buffer],1
  jne fail
  cmp word [buffer+3],1
  jne fail
  cmp word [buffer+5],437
  jne fail
  mov byte [check],4
  mov ax,6502h
  mov bx,0FFFFh
  mov dx,0FFFFh
  mov cx,5
  mov di,buffer
  int 21h
  jc fail
  cmp byte [buffer],2
  jne fail
  les bx,[buffer+1]
  cmp word [es:bx],128
  jne fail
  cmp byte [es:bx+2+1],9Ah  ; u with diaeresis -> its capital
  jne fail
  mov byte [check],5
  mov ax,6520h
  mov dl,'a'
  int 21h
  jc fail
  cmp dl,'A'
  jne fail

  mov byte [check],6
  mov ax,3800h
  mov dx,buffer
  int 21h
  jc fail
  mov ax,[buffer+12h]
  or ax,[buffer+14h]
  jz fail
  mov al,'x'
  call far [buffer+12h]     ; the case-map routine returns

  mov byte [check],7
  mov [stack],sp
  mov cl,2
  mov dl,'C'
  call 5
  mov cl,9
  mov dx,message
  call 5
  cmp sp,[stack]
  jne fail

  mov byte [check],8
  mov ah,67h
  mov bx,40
  int 21h
  jc fail

  mov byte [check],9
  mov ah,34h
  int 21h
  cmp byte [es:bx],0
  jne fail
  cmp byte [es:bx-1],0
  jne fail

  mov byte [check],10
  push ds
  pop es
  mov ah,60h
  mov si,relative
  mov di,buffer
  int 21h
  jc fail
  mov si,canonical
  mov di,buffer
  mov cx,canonical_end - canonical
  repe cmpsb
  jne fail

  mov ax,4C00h
  int 21h
fail:
  mov ah,4Ch
  mov al,[check]
  int 21h

check db 0
seen db 0
stack dw 0
message db 'PM',13,10,'$'
relative db 'sub\..\.\x\a.txt',0
canonical db 'C:\X\A.TXT',0
canonical_end:
buffer times 64 db 0
