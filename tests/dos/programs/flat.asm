; Flat real mode: a data segment of 4 GiB loaded in protected mode and kept after the switch
; back. A byte written at 2 MiB reads back as FFh (there is no memory there), then every 4 KiB
; page up to 4 GiB is written. Ends with 1 when the byte read back FFh, 2 when it did not.
org 100h
  cli
  xor eax, eax
  mov ax, cs
  shl eax, 4
  add eax, gdt
  mov [gdtr + 2], eax
  lgdt [gdtr]
  mov eax, cr0
  or al, 1
  mov cr0, eax
  mov bx, 8
  mov es, bx
  and al, 0FEh
  mov cr0, eax
  sti
  mov edi, 200000h
  mov byte [es:edi], 55h
  mov dl, [es:edi]
again:
  mov [es:edi], al
  add edi, 1000h
  jnz again
  mov ax, 4C01h
  cmp dl, 0FFh
  je .done
  mov al, 2
.done:
  int 21h
gdtr dw 15
     dd 0
gdt dq 0
    db 0FFh, 0FFh, 0, 0, 0, 92h, 0CFh, 0   ; data, base 0, limit 4 GiB
