external ( + ) : int -> int -> int = "%addint"
external ( - ) : int -> int -> int = "%subint"
external ( * ) : int -> int -> int = "%mulint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( < ) : 'a -> 'a -> bool = "%lessthan"
external ( && ) : bool -> bool -> bool = "%sequand"
external ( || ) : bool -> bool -> bool = "%sequor"
external not : bool -> bool = "%boolnot"
external raise : exn -> 'a = "%raise"
external ( ^ ) : string -> string -> string = "tavik_string_concat"
external string_of_int : int -> string = "tavik_format_int"
type base = [ `One | `Zero ]
type 'a arith = [ `Add of 'a * 'a | `Int of int | `Neg of 'a | `One | `Zero ]
type expr =
    [ `Add of expr * expr
    | `Int of int
    | `Neg of expr
    | `One
    | `Var of string
    | `Zero ]
val eval_base : [< `One | `Zero ] -> int
val eval_arith : ('a -> int) -> 'a arith -> int
val eval : (string -> int) -> expr -> int
val show : expr -> string
val to_digit : [< `Int of int | `One | `Zero ] -> string
val of_int : int -> [> `Int of int | `One | `Zero ]
val opened : ([> `Zero ] as 'a) -> 'a
val bounded : ([< `Int of int | `One | `Zero > `Zero ] as 'a) -> 'a
val strict : [ `One | `Zero ] -> bool
val is_base : [< `Int of 'a | `One | `Var of 'b | `Zero ] -> bool
val either_base : [> base ] -> [> `One | `Zero ] option
val negate : ([> `Neg of [> `Neg of 'a ] as 'b ] as 'a) -> 'b
val length : 'a list -> int
val add_all : 'a list -> [> `Add of 'a * [> `Int of int ] | `Zero ]
val widen : base -> [ `Int of int | `One | `Zero ]
val as_expr : base -> expr
val lift : expr arith -> expr
val digits : [ `One | `Zero ] list -> [ `Int of int | `One | `Zero ] list
val simplify : expr -> expr
type (_, _) eq = Refl : ('a, 'a) eq
type _ ty =
    Tint : int ty
  | Tstring : string ty
  | Tpair : 'a ty * 'b ty -> ('a * 'b) ty
  | Tlist : 'a ty -> 'a list ty
type _ value =
    Int : int -> int value
  | Str : string -> string value
  | Pair : 'a value * 'b value -> ('a * 'b) value
  | Apply : ('a -> 'b) * 'a value -> 'b value
type any = Any : 'a ty * 'a -> any
type counter =
    Counter : { start : 's; next : 's -> 's; read : 's -> int; } -> counter
val get : 'a value -> 'a
val equal_ty : 'a ty -> 'b ty -> ('a, 'b) eq option
val cast : ('a, 'b) eq -> 'a -> 'b
val to_string : 'a ty -> 'a -> string
val show_any : any -> string
val as_int : any -> int option
val kind : any -> string
val run : counter -> int
val ticks : counter
val words : counter
val default_of : 'a ty -> 'a
type 'a nested = Flat of 'a | Nest of 'a list nested
val depth : 'a nested -> int
val total : ('a -> int) -> 'a nested -> int
type mapper = { map : 'a 'b. ('a -> 'b) -> 'a list -> 'b list; }
type 'r folder = { fold : 'a. ('a -> 'r -> 'r) -> 'a list -> 'r -> 'r; }
val mapper : mapper
val folder : 'a folder
val both_ways : mapper -> string list * bool list
val count : int folder -> int
val id_poly : 'a -> 'a
val self_applied : int
val pair_of : 't -> 't * 't
type op = ..
type op += Plus | Times
type op += Custom of string * (int -> int -> int)
type _ event = ..
type _ event += Tick : int event | Say : string -> string event
exception Unsupported of op
exception Ill_typed : 'a ty * string -> exn
val apply_op : op -> int -> int -> int
val payload : 'a event -> 'a option
val checked : 'a ty -> 'a -> 'a
val guarded : ('a -> string) -> 'a -> string option
exception Not_supported of op
type op += private Secret of int
val secret_value : op -> int
val int_tag : [< `Tag of int ] -> int
val str_tag : [< `Tag of string ] -> string
val conflict : [< `Tag of string & int ] -> int * string
val render : ?style:[< `Bold | `Plain > `Plain ] -> expr -> string
val plain : string
val as_printer : (expr -> string) -> base -> string
val identity : 'a -> 'a
val tagged_nil : [> `Nil ] * 'a list
val extend :
  [ `Int of int | `One | `Zero ] ->
  [ `Int of int | `One | `Var of string | `Zero ]
val classify_all :
  [< `Int of 'a | `One | `Zero ] list ->
  int * [> `Int of 'a | `One | `Zero ] list
type (_, _) index =
    Here : ('a * 'e, 'a) index
  | Next : ('e, 'a) index -> ('b * 'e, 'a) index
type (_, _) term =
    Const : 'a -> ('e, 'a) term
  | Var : ('e, 'a) index -> ('e, 'a) term
  | Lam : ('a * 'e, 'b) term -> ('e, 'a -> 'b) term
  | App : ('e, 'a -> 'b) term * ('e, 'a) term -> ('e, 'b) term
  | Let : ('e, 'a) term * ('a * 'e, 'b) term -> ('e, 'b) term
val fetch : ('e, 'a) index -> 'e -> 'a
val run_term : ('e, 'a) term -> 'e -> 'a
val twice : ('e, ('a -> 'a) -> 'a -> 'a) term
val six : int
val shadowed : string
val size : ('e, 'a) term -> int
val int_only : int ty -> int
val never : (int, string) eq option -> int
type shape =
    Shape : { state : 's; area : 's -> int; grow : 's -> 's; } -> shape
val grown : shape -> shape
val area_of : shape -> int
val square : shape
val strip : ([< `Neg of 'a | `One | `Zero ] as 'a) -> [> `One | `Zero ]
type _ hlist = Nil : unit hlist | Cons : 'a * 'b hlist -> ('a * 'b) hlist
val hlength : 't hlist -> int
val hhead : ('a * 'b) hlist -> 'a
val sample_list : (int * (string * ([> `Three ] * unit))) hlist
type (_, _) fmt =
    Lit : string * ('a, 'r) fmt -> ('a, 'r) fmt
  | Int_hole : ('a, 'r) fmt -> (int -> 'a, 'r) fmt
  | Str_hole : ('a, 'r) fmt -> (string -> 'a, 'r) fmt
  | End : ('r, 'r) fmt
val format : (string -> 'r) -> string -> ('a, 'r) fmt -> 'a
val sprintf : ('a, string) fmt -> 'a
val greeting : string
type handler = { handles : 'a. 'a event -> 'a option; }
val tick_handler : handler
val first_handled : handler list -> 'a event -> 'a option
val said : string option
type token = Int of int | Ident of string
val of_token : token -> string
val int_value : int value -> int
val token_of : int -> token
