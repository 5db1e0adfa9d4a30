external ( + ) : int -> int -> int = "%addint"
external ( - ) : int -> int -> int = "%subint"
external ( * ) : int -> int -> int = "%mulint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( < ) : 'a -> 'a -> bool = "%lessthan"
external ( && ) : bool -> bool -> bool = "%sequand"
external ( ^ ) : string -> string -> string = "tavik_string_concat"
external string_of_int : int -> string = "tavik_string_of_int"
class type printable = object method print : string end
class type named_printable =
  object method name : string method print : string end
class type ['a] container =
  object method add : 'a -> unit method items : 'a list end
class virtual shape :
  ?colour:string ->
  string ->
  object
    val colour : string
    val mutable moves : int
    val name : string
    method virtual area : int
    method colour : string
    method move : unit
    method moves : int
    method name : string
    method print : string
    method private tag : string -> string
  end
class square :
  ?colour:string ->
  int ->
  object
    val colour : string
    val mutable moves : int
    val name : string
    val mutable side : int
    method area : int
    method colour : string
    method grow : int -> unit
    method move : unit
    method moves : int
    method name : string
    method print : string
    method private tag : string -> string
  end
class rectangle :
  width:int ->
  height:int ->
  object
    val colour : string
    val mutable moves : int
    val name : string
    method area : int
    method colour : string
    method is_square : bool
    method move : unit
    method moves : int
    method name : string
    method perimeter : int
    method print : string
    method private tag : string -> string
  end
val sq : square
val rect : rectangle
val rect_print : string
val shapes : shape list
class point :
  int ->
  int ->
  object ('a)
    val x : int
    val y : int
    method equal : 'a -> bool
    method moved : int -> int -> 'a
    method x : int
    method y : int
  end
class labelled_point :
  int ->
  int ->
  string ->
  object ('a)
    val x : int
    val y : int
    method equal : 'a -> bool
    method moved : int -> int -> 'a
    method print : string
    method x : int
    method y : int
  end
val lp : labelled_point
val same : bool
val printables : printable list
class ['a] stack :
  'a list ->
  object
    val mutable items : 'a list
    method add : 'a -> unit
    method fold : ('b -> 'a -> 'b) -> 'b -> 'b
    method items : 'a list
    method pop : 'a option
  end
val total : int
val as_container : int stack -> int container
class ['a] queue : object method add : 'a -> unit method items : 'a list end
class counter_stack :
  object
    val mutable items : int list
    val mutable pushes : int
    method add : int -> unit
    method fold : ('b -> int -> 'b) -> 'b -> 'b
    method items : int list
    method pop : int option
    method pushes : int
  end
class ['a] printer :
  'a -> object constraint 'a = #printable method show : string end
val shown : string
val get_x : < x : 'a; .. > -> 'a
val distance : < x : int; y : int; .. > -> int
val far : int
val print_all : #printable list -> string
val everything : string
val origin : < shift : int -> int; x : int >
val moved_origin : int
val wrap : (< print : string; .. > as 'a) -> < inner : 'a; print : string >
val wrapped :
  < inner : < area : int; colour : string; grow : int -> unit; move : 
              unit; moves : int; name : string; print : string >;
    print : string >
type canvas = { mutable drawn : printable list; width : int; }
type colour = Black | White | Grey of int
val canvas : int -> canvas
val draw : canvas -> #printable -> unit
val grey : int -> colour
class subject :
  object
    val mutable observers : observer list
    method attach : observer -> unit
    method notify : unit
  end
and observer :
  string ->
  object
    val mutable seen : int
    method name : string
    method seen : int
    method update : subject -> unit
  end
module type NAMED = sig val name : string end
module Tagged :
  functor (N : NAMED) ->
    sig class tagged : object method tag : string end end
module Tag_a : sig class tagged : object method tag : string end end
val tag : string
