; Stand-in for the executable that the outside assembler and linker make of
; the compiler's SOUSTRUH.ASM (see README.md). Its segments have the names,
; classes, order and lengths of that program; CODE4 has the entry jumps and
; constants at their offsets and a short body at each procedure's offset
; (the rest is filler), DATAROZ the size of the program's variables, whose
; offsets SOUSTRUH.LST lists. Built with fasm at build time.
format MZ
entry CODE4:PIS_INIT_ROM
stack 400h

segment CODE4 use16                  ; class CODE_PLC_ROM: the EPROM
PIS_INIT_ROM:          jmp near PIS_INIT_
PIS_CLEAR_ROM:         jmp near PIS_CLEAR_
PIS_HALT_ROM:          jmp near PIS_HALT_
PIS_ZAVER_ROM:         jmp near PIS_ZAVER_
VSTUP_ROM:             jmp near VSTUP_
PRIPRAVNE_FUNKCE_ROM:  jmp near PRIPRAVNE_FUNKCE_
ZAVERECNE_FUNKCE_ROM:  jmp near ZAVERECNE_FUNKCE_
PROVOZ_VYSTUP_ROM:     jmp near PROVOZ_VYSTUP_
PIS_FAST_ROM:          jmp near PIS_FAST_
PIS_SFAST_ROM:         jmp near PIS_SFAST_
PIS_CONT_ROM:          jmp near PIS_CONT_
  db 1
D10000 dw 10000
D1000  dw 1000
D100   db 100
D10    db 10
D6     dw 6
  times 0002Ah-$ db 90h
PIS_INIT_:
  mov ax, DATA1              ; DGROUP: relocated to the data's RAM segment
  mov ds, ax
  mov es, ax
  mov byte [0x31], 3Fh         ; BZH08PI
  mov byte [0x53], 0           ; STATUS_PIS
  retf
  times 000ABh-$ db 90h
PIS_CLEAR_:
  mov ax, DATAROZ            ; relocated as well
  mov ds, ax
  call CODE4:PIS_HALT_       ; a far call into its own segment
  retf
  times 000DBh-$ db 90h
PIS_HALT_:
  mov al, 0
  not al
  out 82h, al
  out 83h, al
  retf
  times 0014Ah-$ db 90h
VSTUP_:
  in al, 80h
  not al
  mov [0x69], al             ; VSTUP1
  ret
  times 001BCh-$ db 90h
PRIPRAVNE_FUNKCE_:
  ret
  times 001EFh-$ db 90h
ZAVERECNE_FUNKCE_:
  ret
  times 00225h-$ db 90h
PROVOZ_VYSTUP_:
  mov al, [0x6b]             ; STAV
  not al
  out 82h, al
  ret
  times 01002h-$ db 90h
PIS_CONT_:
  retf
  times 0100Eh-$ db 90h
PIS_FAST_:
  retf
  times 0101Ah-$ db 90h
PIS_SFAST_:
  retf
  times 01026h-$ db 90h
PIS_ZAVER_:
  retf
  times 01035h-$ db 90h
  db 40 dup 0                        ; DT 4 DUP (0)

segment DATA1 use16                  ; class DATA_T1: the run-time's, empty here
segment DATAROZ use16                ; class DATA: the RAM
  db 131 dup 0
