/*
 * Opens, queries and frees a hamlib handle three times in a row, printing each rig_open code;
 * arguments name settings to set to "500".
 */
#include <hamlib/rig.h>
#include <cstdio>
#include <cstring>
#include <clocale>
int main(int argc,char**argv){ rig_set_debug(RIG_DEBUG_NONE); setlocale(LC_NUMERIC,"C");
 for(int i=0;i<3;i++){ RIG*r=rig_init(2); strcpy(r->state.rigport.pathname,"127.0.0.1:45999");
 for(int a=1;a<argc;a++) rig_set_conf(r, rig_token_lookup(r,argv[a]), "500");
 int c=rig_open(r); freq_t f; rig_get_freq(r,RIG_VFO_CURR,&f); rig_close(r); rig_cleanup(r); printf("%d ",c);} }
