; The EGA's planes in mode 12h, drawn by the CPU at A000h through the sequencer's map mask and
; the graphics controller, and checked against the pixels 10h 0Dh reads: write mode 0 with the
; map mask, with set/reset and the bit mask, with the data rotate; write mode 2 with XOR; write
; mode 1 copying a byte through the latches; read mode 0 (read map select) and read mode 1
; (colour compare, colour don't care); a pixel of 10h 0Ch read back by plane; a byte past the
; screen kept. Writes the values it read and the failed check (or none) to RESULT.TXT and ends
; with the check's number.
org 100h
%include "check_value.inc"
%macro gc 2                     ; graphics controller register %1 = %2
  mov dx, 3CEh
  mov ax, (%2 << 8) | %1
  out dx, ax
%endmacro
%macro map_mask 1
  mov dx, 3C4h
  mov ax, (%1 << 8) | 2
  out dx, ax
%endmacro
%macro pixel 2                  ; AL = the pixel at x %1, y %2 as 10h 0Dh reads it
  mov cx, %1
  mov dx, %2
  call read_pixel
%endmacro
  mov ax, 0012h
  int 10h
  mov ax, 0A000h
  mov es, ax
  ; Write mode 0 into planes 0 and 2 only: pixels 0-3 colour 5.
  map_mask 05h
  mov byte [es:0], 0F0h
  pixel 0, 0
  expect 1, 5
  pixel 4, 0
  expect 2, 0
  ; Set/reset colour 12 through the bit mask 3Ch: pixels 10-13 colour 12.
  map_mask 0Fh
  gc 0, 0Ch
  gc 1, 0Fh
  gc 8, 3Ch
  mov al, [es:1]                ; the latches (0)
  mov byte [es:1], 0
  pixel 10, 0
  expect 3, 12
  pixel 9, 0
  expect 4, 0
  ; Write mode 2, bit mask 81h: pixels 16 and 23 colour 9; then XOR with 3 at pixel 16 only.
  gc 1, 0
  gc 5, 02h
  gc 8, 81h
  mov al, [es:2]
  mov byte [es:2], 9
  gc 3, 18h
  gc 8, 80h
  mov al, [es:2]
  mov byte [es:2], 3
  gc 3, 0
  pixel 16, 0
  expect 5, 10
  pixel 23, 0
  expect 6, 9
  pixel 17, 0
  expect 7, 0
  ; Write mode 1: row 0's first byte copied to row 1 (80 bytes on) through the latches.
  gc 5, 01h
  gc 8, 0FFh
  mov al, [es:0]
  mov byte [es:80], al
  pixel 0, 1
  expect 8, 5
  pixel 4, 1
  expect 9, 0
  ; Write mode 0 with the data rotated right by 1: 01h lands as 80h, colour 15 at pixel 24.
  gc 5, 00h
  gc 3, 01h
  mov byte [es:3], 01h
  gc 3, 00h
  pixel 24, 0
  expect 10, 15
  pixel 31, 0
  expect 11, 0
  ; Read mode 0: plane 2 of the first byte is F0h, plane 1 is 0.
  gc 4, 2
  mov al, [es:0]
  expect 12, 0F0h
  gc 4, 1
  mov al, [es:0]
  expect 13, 0
  ; Read mode 1: the pixels of colour 12 in the second byte; with no plane cared about, all.
  gc 5, 08h
  gc 2, 0Ch
  gc 7, 0Fh
  mov al, [es:1]
  expect 14, 3Ch
  gc 7, 00h
  mov al, [es:1]
  expect 15, 0FFh
  gc 7, 0Fh
  gc 5, 00h
  ; A pixel of 10h 0Ch (colour 6 at x 40) is its bits in planes 1 and 2.
  mov ax, 0C06h
  xor bh, bh
  mov cx, 40
  xor dx, dx
  int 10h
  gc 4, 1
  mov al, [es:5]
  expect 16, 80h
  gc 4, 0
  mov al, [es:5]
  expect 17, 0
  ; A byte past the screen's 38,400 is kept in each plane.
  mov byte [es:0A000h], 5Ah
  gc 4, 3
  mov al, [es:0A000h]
  expect 18, 5Ah
  mov ax, 0003h
  int 10h
  mov byte [step], 0
  jmp save
read_pixel:
  mov ah, 0Dh
  xor bh, bh
  int 10h
  ret

text_again:
  mov ax, 0003h
  int 10h
  ret

%include "values.inc"
